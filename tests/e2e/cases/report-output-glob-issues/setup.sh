mkdir -p pkg web
touch pkg/__init__.py web/__init__.py
printf 'from pkg import b\n' > pkg/a.py
printf 'import pkg.a\n' > pkg/b.py
printf 'from web import d\n' > web/c.py
printf 'import web.c\n' > web/d.py
printf '\xff\n' > pkg/bad.py
printf '\xff\n' > web/bad.py
printf 'colour = "red"\n' > ravlet.toml
