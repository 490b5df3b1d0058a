# The tree of the JSON case, shown by the terminal report.
source "$(dirname "${BASH_SOURCE[0]}")/../report-json-names-not-utf8/setup.sh"
