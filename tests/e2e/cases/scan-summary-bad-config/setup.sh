printf 'exclude = [\n' > ravlet.toml
