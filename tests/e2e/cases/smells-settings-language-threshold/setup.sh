printf '[smells]\nmax_chain_depth = 1\n\n[smells.python]\nmax_chain_depth = 3\n' > ravlet.toml
