mkdir .git
printf 'dist\n.ravlet\n' > .gitignore
printf '{"mcpServers": {"db": {"command": "db-server", "args": ["--port", "5432"], "limits": {"rows": 123456789012345678901234567890, "floor": -9223372036854775809, "scale": 3.14159265358979323846, "burst": 1E+2, "offset": -0, "ratio": 0.10}}, "ravlet": {"command": "old", "env": {"A": "1"}}}}\n' > .mcp.json
mkdir -p .claude
printf '{"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "make lint"}]}, {"matcher": "", "hooks": [{"type": "command", "command": "notify-send start", "timeout": 1.50}, {"type": "mcp_tool", "server": "ravlet", "tool": "pilk_gate", "timeout": 5}, {"type": "command", "command": "log-turn"}]}], "SubagentStop": [{"hooks": [{"type": "mcp_tool", "server": "ravlet", "tool": "pilk_gate"}]}, {"hooks": [{"type": "command", "command": "notify-send sub"}, {"type": "mcp_tool", "server": "ravlet", "tool": "pilk_gate"}]}, {"hooks": [{"type": "command", "command": "true"}]}]}}' > .claude/settings.json
"$RAVLET_E2E_BINARY" init --agent claude-code --gate --yes
