# The same recorded metrics as the plain report.
source "$(dirname "${BASH_SOURCE[0]}")/../tolvin-report-recorded/setup.sh"
