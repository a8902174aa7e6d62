// Checks Kubernetes objects against the API's JSON schemas as the npm package kubernetes-models
// ships them, compiled to ajv validators: types, enumerated values, required fields.
// Usage: node schemas.js OBJECTS.json, a list of {"file": ..., "object": ...}.
"use strict";
const fs = require("fs");
const path = require("path");

const version = require("kubernetes-models/package.json").version;
const schemas = path.dirname(require.resolve("kubernetes-models/package.json")) + "/_schemas";

// batch/v1 Job -> IoK8sApiBatchV1Job, v1 Namespace -> IoK8sApiCoreV1Namespace.
function schemaName(apiVersion, kind) {
  const parts = apiVersion.split("/");
  const group = parts.length === 1 ? "core" : parts[0].split(".")[0];
  const capital = (word) => word.charAt(0).toUpperCase() + word.slice(1);
  return "IoK8sApi" + capital(group) + capital(parts[parts.length - 1]) + kind;
}

let failed = false;
for (const { file, object } of JSON.parse(fs.readFileSync(process.argv[2], "utf8"))) {
  const label = `${file}: ${object.kind} ${(object.metadata || {}).name}`;
  const name = schemaName(String(object.apiVersion), String(object.kind));
  const schema = path.join(schemas, name + ".js");
  if (!fs.existsSync(schema)) {
    console.log(`${label}: no schema ${name} in kubernetes-models ${version}`);
    failed = true;
    continue;
  }
  const { validate } = require(schema);
  if (validate(object)) {
    console.log(`${label}: matches ${name} of kubernetes-models ${version}`);
    continue;
  }
  failed = true;
  for (const error of validate.errors) {
    const where = object.kind + error.instancePath.replace(/\//g, ".");
    const detail = error.params.allowedValues ? `one of ${error.params.allowedValues.join(", ")}` :
                   error.params.missingProperty ? `needs ${error.params.missingProperty}` :
                   error.params.type ? `${error.params.type} expected` : JSON.stringify(error.params);
    console.log(`${label}: ${where}: ${error.keyword}: ${detail}`);
  }
}
process.exit(failed ? 1 : 0);
