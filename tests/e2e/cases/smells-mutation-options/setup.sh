printf '[smells]\nparam_reassignment = true\n\n[smells.rules.mutated_parameter]\ninclude_attributes = true\n' > ravlet.toml
