mkdir .git
printf 'dist\n.ravlet\n' > .gitignore
printf '{"mcpServers": {"db": {"command": "db-server", "args": ["--port", "5432"]}, "ravlet": {"command": "old", "env": {"A": "1"}}}}\n' > .mcp.json
mkdir -p .claude
printf '{"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "make lint"}]}], "SubagentStop": [{"hooks": [{"type": "mcp_tool", "server": "ravlet", "tool": "pilk_gate"}]}, {"hooks": [{"type": "command", "command": "true"}]}]}}' > .claude/settings.json
"$RAVLET_E2E_BINARY" init --agent claude-code --gate --yes
