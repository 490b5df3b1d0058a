rm ravlet.toml
