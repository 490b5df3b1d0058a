printf '[smells]\ndisabled = ["shotgun_surgery_hazard"]\n\n[smells.rules.god_module]\nmin_fan = 8\n' > ravlet.toml
