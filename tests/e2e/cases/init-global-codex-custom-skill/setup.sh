mkdir -p "$HOME/skills/ravlet/refs"
printf "custom\n" > "$HOME/skills/ravlet/SKILL.md"
printf "ref\n" > "$HOME/skills/ravlet/refs/a.md"
mkdir -p skills/ravlet
printf "repo\n" > skills/ravlet/SKILL.md
