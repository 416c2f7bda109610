"""Generator of the data kit: stand-in models, templates, masks and demo images."""
