mkdir .git
touch notes.txt
