mkdir .git
printf '{"theme": "dark", "mcp": {"db": {"type": "local", "command": ["db"]}}}' > opencode.jsonc
