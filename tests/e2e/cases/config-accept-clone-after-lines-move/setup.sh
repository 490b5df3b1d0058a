# Both texts were written before five lines came in above `send`: "client.py:6" was where a copy
# of the three-copy group began, and now the two-copy group's copy begins there. The place hides
# nothing and names the group it finds now; the label's `#copy` keeps to the three-copy group.
cat > ravlet.toml <<'TOML'
[accept]
duplication = ["client.py:6", "#68c0f4d1"]
TOML
{ printf '# The client sends requests\n# and retries them when the server fails.\n#\n# Requests carry their own clock.\n\n'; cat shop/client.py; } > shop/client.new
mv shop/client.new shop/client.py
