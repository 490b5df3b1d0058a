printf '[smells]\nexclude = ["**/app.py"]\n' > ravlet.toml
