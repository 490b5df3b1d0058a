printf "[project]\nname = \"shop\"\n" > pyproject.toml
