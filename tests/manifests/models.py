"""Checks Kubernetes manifests against the API's models in Debian's python3-kubernetes, strictly.

The client's own deserializer drops fields it does not know and takes most types on trust, so the
objects are walked here instead: every field must be one the model declares, every value of the
declared type, and each model is then built from its fields, which refuses a missing required one.
Usage: models.py FILE... (YAML, each document an object with apiVersion and kind)
"""
import re
import sys

import kubernetes
import kubernetes.client as models
import yaml


def model_of(api_version, kind):
    version = api_version.split("/")[-1]
    return getattr(models, version[:1].upper() + version[1:] + kind, None)


def check(value, kind, path, faults):
    """The value as the model type `kind` would hold it, or None with a fault recorded."""
    listed = re.fullmatch(r"list\[(.*)\]", kind)
    mapped = re.fullmatch(r"dict\(str, (.*)\)", kind)
    if listed:
        if not isinstance(value, list):
            faults.append(f"{path}: a list of {listed[1]} expected, not {type(value).__name__}")
            return None
        return [check(item, listed[1], f"{path}[{i}]", faults) for i, item in enumerate(value)]
    if mapped:
        if not isinstance(value, dict) or not all(isinstance(key, str) for key in value):
            faults.append(f"{path}: a map of {mapped[1]} expected")
            return None
        return {key: check(item, mapped[1], f"{path}.{key}", faults) for key, item in value.items()}
    simple = {"str": str, "bool": bool, "float": (int, float), "datetime": str, "date": str}
    if kind == "object":
        return value
    if kind == "int":
        if not isinstance(value, int) or isinstance(value, bool):
            faults.append(f"{path}: an integer expected, not {value!r}")
        return value
    if kind in simple:
        if not isinstance(value, simple[kind]) or (kind == "float" and isinstance(value, bool)):
            faults.append(f"{path}: {kind} expected, not {value!r}")
        return value
    model = getattr(models, kind, None)
    if model is None:
        faults.append(f"{path}: the models have no type {kind}")
        return None
    if not isinstance(value, dict):
        faults.append(f"{path}: an object ({kind}) expected, not {value!r}")
        return None
    fields = {json: attribute for attribute, json in model.attribute_map.items()}
    arguments = {}
    for key, item in value.items():
        if key not in fields:
            faults.append(f"{path}.{key}: no such field in {kind}")
            continue
        arguments[fields[key]] = check(item, model.openapi_types[fields[key]], f"{path}.{key}", faults)
    try:
        return model(**arguments)
    except ValueError as refused:
        faults.append(f"{path}: {kind}: {refused}")
        return None


def main(files):
    failed = False
    for name in files:
        with open(name, encoding="utf-8") as stream:
            documents = [document for document in yaml.safe_load_all(stream) if document is not None]
        for document in documents:
            model = model_of(document.get("apiVersion", ""), document.get("kind", ""))
            label = f"{name}: {document.get('kind')} {document.get('metadata', {}).get('name')}"
            if model is None:
                print(f"{label}: no model for {document.get('apiVersion')} {document.get('kind')}")
                failed = True
                continue
            faults = []
            check(document, model.__name__, document["kind"], faults)
            for fault in faults:
                print(f"{label}: {fault}")
            failed = failed or bool(faults)
            if not faults:
                print(f"{label}: matches {model.__name__} of python3-kubernetes {kubernetes.__version__}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
