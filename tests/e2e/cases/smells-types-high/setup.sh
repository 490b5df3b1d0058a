printf '[smells]\nloose_typing_strictness = "high"\n' > ravlet.toml
