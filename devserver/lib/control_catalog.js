'use strict';
// The node catalog of the scenario engine ("control:catalog"): the same for every control, served from
// fixtures/catalog.json. Each answer is a fresh copy, so a handler that changes one cannot change the next.

const fs = require('fs');
const path = require('path');

const CATALOG_FILE = path.join(__dirname, '..', 'fixtures', 'catalog.json');

let cached = null;

function loadCatalog() {
  if (cached === null) cached = fs.readFileSync(CATALOG_FILE, 'utf8');
  return JSON.parse(cached);
}

// Gateway handler: answers { nodes, commands, validation }.
function catalogHandler() {
  return loadCatalog();
}

module.exports = { catalogHandler, loadCatalog };
