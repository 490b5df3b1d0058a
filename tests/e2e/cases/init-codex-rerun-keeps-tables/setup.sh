mkdir -p .git .codex
printf '# my codex settings\nmodel = "o3"   # fast enough\n\n[profiles.review]\nmodel = "o4-mini"\n\n# servers\n[mcp_servers.db]\ncommand = "db-server"\nargs = ["--port", "5432"]\nstartup_timeout_sec = 3.14159265358979323846\ntool_timeout_sec = 1E+2\nmax_rows = 0x7FFF_FFFF\n\n[tui]\nnotifications = true\n' > .codex/config.toml
"$RAVLET_E2E_BINARY" init --agent codex --yes
