cat > ravlet.toml <<'TOML'
[[boundaries.forbidden]]
from = "app.domain"
to = "app.web"

[[boundaries.forbidden]]
from = "app.web"
to = "requests"

[[boundaries.forbidden]]
from = "app.web.*"
to = "app.domain.service"

[[boundaries.forbidden]]
from = "ap.domain"
to = "app.web"
TOML
