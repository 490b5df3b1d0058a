git init -q
git add -A
git commit -qm base
# The loader imports its plugins by a computed name; the report reaches the plugin only through it.
sed -i 's/",".join/";".join/' app/plugins/csv.py
