printf '[smells]\ndisabled = ["data_clump"]\n' > ravlet.toml
