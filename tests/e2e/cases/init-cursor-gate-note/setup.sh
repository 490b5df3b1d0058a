mkdir .git
printf build > .gitignore
