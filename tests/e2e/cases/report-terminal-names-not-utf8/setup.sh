# Names that are not UTF-8 in a smell of one file and in the cycle of a folder's files: each is
# reported with U+FFFD, and each gets one diagnostic.
printf '[smells]\nlong_parameter_list = true\nmax_params = 3\n' > ravlet.toml
printf 'def wide(a, b, c, d, e):\n    return a\n' > "$(printf 'bad\xff.py')"
src="$(printf 'src\xfe')"
mkdir -p "$src/pkg"
: > "$src/pkg/__init__.py"
printf 'from pkg import b\n' > "$src/pkg/a.py"
printf 'from pkg import a\n' > "$src/pkg/b.py"
