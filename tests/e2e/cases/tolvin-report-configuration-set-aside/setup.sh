# A configuration set aside takes its accepted findings with it: the report says so, as a scan does.
git init -q -b main
git commit -q --allow-empty -m base
printf '[duplication]\nthreshold = "60"\n' > ravlet.toml
