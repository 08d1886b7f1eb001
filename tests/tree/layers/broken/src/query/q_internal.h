// Private to src/query.
