# Two generated tables on either side of the tree limit: tree-sitter asks for 368 bytes of tree for
# each element, so the first holds 530 MB and the second 541 MB, against 512 MiB (537 MB). Counted
# by what the allocator hands out, both were over, and a table near the limit was over or under
# as the thread count had it.
python3 -c 'open("under.py", "w").write("TABLE = [" + "1," * 1440000 + "]\n")'
python3 -c 'open("over.py", "w").write("TABLE = [" + "2," * 1470000 + "]\n")'
