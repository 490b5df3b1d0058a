# The whole project, its own tests folder included, moves into a folder named tests.
mkdir .project && mv pkg tests .project/ && mkdir tests && mv .project tests/proj
