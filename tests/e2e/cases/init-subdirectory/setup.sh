mkdir -p .git sub
