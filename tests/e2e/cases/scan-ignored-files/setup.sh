# Ignore rules of .gitignore apply only inside a Git repository.
git init -q
mkdir -p ignored_dir
printf 'x = 1\n' > ignored_dir/x.py
printf 'x = 1\n' > scratch.py
