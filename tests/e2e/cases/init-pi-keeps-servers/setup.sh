mkdir -p .git .pi
printf '{"mcpServers": {"db": {"command": "db"}}, "z": [1, 2.5, null, "\u00e9"]}' > .pi/mcp.json
