# The diff names its files relative to the scan root, not to the folder above it.
mkdir proj
mv app ravlet.toml proj/
