mkdir .git
printf '{\n  // mine\n  "theme": "dark"\n}\n' > opencode.jsonc
