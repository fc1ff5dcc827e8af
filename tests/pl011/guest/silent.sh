# The modem never answers.
run link-json tarrowin-check --json --port COM1: link
