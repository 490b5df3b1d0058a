printf '[duplication]\nmax_gap = 0\n' > ravlet.toml
