mkdir -p .git .claude
printf '{"hooks": []}' > .claude/settings.json
