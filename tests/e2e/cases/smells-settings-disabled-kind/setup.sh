printf '[smells]\ndisabled = ["deep_nesting"]\n' > ravlet.toml
