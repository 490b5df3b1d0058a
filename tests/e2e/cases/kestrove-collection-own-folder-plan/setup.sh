# An Ansible collection worked on in its own folder, which keeps its pyproject.toml, imports itself
# from the folder above ansible_collections/: a change to a helper reaches the test that imports
# the module using it, and no other.
cd ansible_collections/acme/tools
git init -q
git add -A
git commit -qm base
printf "# touched\n" >> plugins/module_utils/helpers.py
