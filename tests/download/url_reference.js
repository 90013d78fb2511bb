// Parses each input with Node's WHATWG URL parser: reads a JSON array of strings from the file
// named first, writes a JSON array of results to the file named second.
'use strict';
const fs = require('fs');
const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = inputs.map((input) => {
  try {
    const u = new URL(input);
    return {
      ok: true,
      protocol: u.protocol,
      username: u.username,
      password: u.password,
      hostname: u.hostname,
      port: u.port,
      pathname: u.pathname,
      search: u.search,
    };
  } catch (e) {
    return { ok: false };
  }
});
fs.writeFileSync(process.argv[3], JSON.stringify(results));
