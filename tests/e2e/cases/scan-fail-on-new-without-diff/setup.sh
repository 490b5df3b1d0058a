printf '[[boundaries.forbidden]]\nfrom = "app.web"\nto = "requests"\n' > ravlet.toml
