git init -q
git add -A
git commit -qm base
# The test data sits in a folder that holds only an __init__.py, under the tests that read it.
sed -i 's/^42,1220265334$/42,1220265335/' rng/tests/data/pcg-testset-1.csv
