printf '[smells]\nenabled = false\n' > ravlet.toml
