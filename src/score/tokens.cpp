// Staff streams and tokens.
