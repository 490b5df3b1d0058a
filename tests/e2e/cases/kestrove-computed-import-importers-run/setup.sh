git init -q
git add -A
git commit -qm base
# The loader imports its plugins by a computed name, and the report reaches the plugin only through
# it; a test imports the text formats, which import the plugin, by a computed name.
sed -i 's/",".join/";".join/' app/plugins/csv.py
