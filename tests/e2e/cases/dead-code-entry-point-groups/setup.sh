cat > pyproject.toml <<'TOML'
[project]
name = "shop"

[project.gui-scripts]
shop-window = "pkg.cli"

[project.entry-points."shop.plugins"]
pricing = " pkg.helpers : format_price"
broken = ":orphan"
count = 3
TOML
