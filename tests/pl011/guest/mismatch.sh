# The modem's reply has a zero byte in place of its 18th.
run link-json tarrowin-check --json --port COM1: link
