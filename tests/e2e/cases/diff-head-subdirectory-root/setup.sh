# The repository's top is the work folder; the scan root is a folder inside it, and some
# names hold spaces and non-ASCII letters.
mkdir proj
mv app ravlet.toml proj/
printf 'x = 1\n' > 'proj/app/domain/old report.py'
git init -q
git add -A
git commit -qm base
printf 'from app.web import views\n' >> 'proj/app/domain/old report.py'
printf 'from app.web import forms\n' > 'proj/app/domain/naïve rules.py'
printf '\nprint("more billing")\n' >> proj/app/billing.py
