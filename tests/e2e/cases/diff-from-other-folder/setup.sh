# The change lies outside the scanned folder, whichever way its paths are read.
mkdir proj
mv app ravlet.toml proj/
git init -q -b main
git add -A
git commit -qm base
printf 'notes\n' > notes.txt
git add notes.txt
git diff --cached > change.diff
