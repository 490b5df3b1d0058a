mkdir -p .git .codex
printf '# mine\nmcp_servers = {}\n' > .codex/config.toml
