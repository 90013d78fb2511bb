// A loopback HTTPS file server for the tool-fetch tests:
//   node https_server.js KEY CERT ROOT PORT_FILE
// serves the files under ROOT; "/redirect-http/<path>" answers with a redirect to the same
// path over plain http. It listens on 127.0.0.1 only, writes its port to PORT_FILE, and stops
// by itself after five minutes.
'use strict';
const fs = require('fs');
const https = require('https');
const path = require('path');

const [keyFile, certFile, root, portFile] = process.argv.slice(2);
const server = https.createServer(
  { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) },
  (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1');
    const port = server.address().port;
    if (url.pathname.startsWith('/redirect-http/')) {
      const rest = url.pathname.slice('/redirect-http'.length);
      res.writeHead(302, { Location: `http://127.0.0.1:${port}${rest}` });
      res.end();
      return;
    }
    const file = path.join(root, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404);
        res.end('not found');
        return;
      }
      res.writeHead(200, { 'Content-Length': data.length });
      res.end(data);
    });
  });
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile + '.part', String(server.address().port));
  fs.renameSync(portFile + '.part', portFile);
});
setTimeout(() => process.exit(0), 5 * 60 * 1000);
