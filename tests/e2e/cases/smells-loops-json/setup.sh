printf '[smells]\ndisabled = []\n' > ravlet.toml
