#!/usr/bin/env python3
"""The demo catalogue: one table of titles from which demo/generate makes everything.

    catalogue.py plan [--minimal]
        prints the media and archives to build, one tab-separated record a line:
          cover  SLUG TITLE SUBTITLE COLOUR1 COLOUR2
          shot   SLUG FILE TITLE CAPTION COLOUR1 COLOUR2
          video  SLUG NAME EXT SOURCE TITLE
          game   SLUG TITLE VERSION EXECUTABLE_PATH
    catalogue.py write --out DIR --base-url URL
        writes content/data/projects.json, the small HTML pages the catalogue links to and the
        launcher's feed placeholder; a file whose text is unchanged is left alone, so its
        modification time and ETag stay the same.

Every address in the catalogue is absolute and starts with the base address, so the launcher
can be pointed at any port.
"""

import argparse
import html
import json
import os
import sys

# Per title: colours of the generated pictures and, for downloadable titles, the archive.
# Addresses are written as paths below and made absolute in build_catalogue().
TITLES = [
    {
        "slug": "aurora-drift",
        "colours": ("#0b1d3a", "#2fb8a6"),
        "translations": {
            "en": {
                "title": "Aurora Drift",
                "synopsis": (
                    "Glide through **polar skies** at dawn, chasing the northern lights before the sun "
                    "washes them away. *Every run is different.*\n\n"
                    "# Aurora Drift\n\n"
                    "## What you get\n\n"
                    "- 24 hand-made tracks\n- A soundtrack that follows your speed\n\n"
                    "### Roadmap\n\n"
                    "- [x] Winter season\n- [ ] Summer season\n\n"
                    "> The sky is the track. The light is the finish line.\n\n"
                    "| Mode | Players |\n|---|---|\n| Solo | 1 |\n| Relay | 2-4 |\n\n"
                    "Launch options: `--no-intro` skips the opening. ~~Beta keys~~ are no longer needed.\n\n"
                    "```\nsettings.cfg: aurora_quality = high\n```\n\n"
                    "---\n\n"
                    "Read the [development diary](@/content/pages/aurora-drift.html) or visit "
                    "https://example.com/aurora-drift for news."
                ),
                "playtime": "About 3 hours",
                "developmentTime": "14 months",
            },
            "pt": {
                "title": "Deriva Aurora",
                "synopsis": (
                    "Deslize por **céus polares** ao amanhecer, perseguindo a aurora boreal antes que o "
                    "sol a apague. *Cada corrida é diferente.*\n\n"
                    "# Deriva Aurora\n\n"
                    "## O que você recebe\n\n"
                    "- 24 pistas feitas à mão\n- Uma trilha sonora que acompanha a sua velocidade\n\n"
                    "### Próximos passos\n\n"
                    "- [x] Temporada de inverno\n- [ ] Temporada de verão\n\n"
                    "> O céu é a pista. A luz é a linha de chegada.\n\n"
                    "| Modo | Jogadores |\n|---|---|\n| Solo | 1 |\n| Revezamento | 2-4 |\n\n"
                    "Opções de início: `--no-intro` pula a abertura. ~~Chaves beta~~ não são mais necessárias.\n\n"
                    "```\nsettings.cfg: aurora_quality = high\n```\n\n"
                    "---\n\n"
                    "Leia o [diário de desenvolvimento](@/content/pages/aurora-drift.html) ou visite "
                    "https://example.com/aurora-drift para novidades."
                ),
                "playtime": "Cerca de 3 horas",
                "developmentTime": "14 meses",
            },
        },
        "cover": "@/content/videos/aurora-drift/cover.mp4",
        "coverType": "video/mp4",
        "coverPoster": "@/content/images/aurora-drift/cover-poster.jpg",
        "media": [
            {"src": "@/content/images/aurora-drift/shot-1.jpg", "type": "image"},
            {
                "src": "@/content/videos/aurora-drift/gameplay.webm",
                "type": "video",
                "poster": "@/content/images/aurora-drift/gameplay-poster.jpg",
            },
            {"src": "@/content/images/aurora-drift/shot-2.jpg"},
            {"src": "@/content/images/aurora-drift/shot-3.jpg", "type": "image"},
            {"src": "@/content/images/aurora-drift/shot-4.jpg", "type": "image"},
            {
                "src": "@/content/videos/aurora-drift/flyover.mp4",
                "type": "video",
                "poster": "@/content/images/aurora-drift/flyover-poster.jpg",
            },
            {"src": "@/content/images/aurora-drift/shot-5.jpg", "type": "image"},
            {"src": "@/content/images/aurora-drift/shot-6.jpg", "type": "image"},
            {"src": "@/content/images/aurora-drift/shot-7.jpg", "type": "image"},
            {"src": "@/content/images/aurora-drift/shot-8.jpg", "type": "image"},
            {"src": "@/content/images/aurora-drift/shot-9.jpg", "type": "image"},
            {"src": "@/content/images/aurora-drift/shot-10.jpg", "type": "image"},
        ],
        "steamScreenshots": [
            "@/content/images/aurora-drift/steam-1.jpg",
            "@/content/images/aurora-drift/steam-2.jpg",
        ],
        "tags": ["racing", "arcade", "singleplayer"],
        "engine": "Godot",
        "steamId": "2400010",
        "status": "published",
        "type": "game",
        "priority": 100,
        "releaseDate": "2024-03-15T12:00:00Z",
        "links": {"trailer": "@/content/videos/aurora-drift/cover.mp4"},
        "executablePath": "bin/aurora-drift",
        "latestVersion": "1.4.2",
        "download": True,
    },
    {
        "slug": "lanterna-quieta",
        "colours": ("#2a1606", "#f2b134"),
        "translations": {
            "en": {
                "title": "Quiet Lantern",
                "synopsis": (
                    "A lighthouse keeper's daughter follows a lantern that only glows when nobody "
                    "speaks. A calm puzzle game about *listening*."
                ),
                "playtime": "4 to 5 hours",
                "developmentTime": "2 years",
            },
            "pt": {
                "title": "Lanterna Quieta",
                "synopsis": (
                    "A filha de um faroleiro segue uma lanterna que só brilha quando ninguém fala. "
                    "Um jogo de quebra-cabeças tranquilo sobre *escutar*. Conheça a "
                    "[equipa](@/content/pages/lanterna-quieta.html)."
                ),
                "playtime": "De 4 a 5 horas",
                "developmentTime": "2 anos",
            },
        },
        "cover": "@/content/images/lanterna-quieta/cover.jpg",
        "media": [
            {"src": "@/content/images/lanterna-quieta/shot-1.jpg", "type": "image"},
            {"src": "@/content/images/lanterna-quieta/shot-2.jpg", "type": "image"},
            {"src": "@/content/images/lanterna-quieta/shot-3.jpg", "type": "image"},
        ],
        "tags": ["puzzle", "atmospheric", "story-rich"],
        "engine": "Unity",
        "steamId": "2400020",
        "status": "published",
        "type": "game",
        "priority": 90,
        "releaseDate": "2023-11-02",
        "executablePath": "lanterna-quieta.x86_64",
        "latestVersion": "2.1.0",
        "download": True,
    },
    {
        "slug": "ferro-e-sal",
        "colours": ("#3b0d0d", "#c7c7c7"),
        "translations": {
            "en": {
                "title": "Iron and Salt",
                "synopsis": (
                    "Build a harbour town on a coast that rusts everything you own. Trade, repair "
                    "and keep the tide out.\n\nPress kit: [download](@/content/pages/ferro-e-sal.html)"
                ),
                "playtime": "Endless",
                "developmentTime": "3 years",
            },
            "pt": {
                "title": "Ferro e Sal",
                "synopsis": (
                    "Construa uma vila portuária numa costa que enferruja tudo o que é seu. "
                    "Negocie, conserte e segure a maré.\n\nKit de imprensa: "
                    "[transferir](@/content/pages/ferro-e-sal.html)"
                ),
                "playtime": "Sem fim",
                "developmentTime": "3 anos",
            },
        },
        "cover": "@/content/images/ferro-e-sal/cover.jpg",
        "media": [
            {
                "src": "@/content/videos/ferro-e-sal/trailer.mp4",
                "type": "VIDEO",
                "poster": "@/content/images/ferro-e-sal/trailer-poster.jpg",
            },
            {"src": "@/content/images/ferro-e-sal/shot-1.jpg", "type": "image"},
        ],
        "steamScreenshots": ["@/content/images/ferro-e-sal/steam-1.jpg"],
        "tags": ["strategy", "city-builder", "pixel-art"],
        "engine": "Unreal Engine",
        "steamId": "2400030",
        "status": "published",
        "type": "game",
        "priority": 70,
        "releaseDate": "20220704T183000+0100",
        "executablePath": "game/bin/ferro",
        "latestVersion": "0.9.7",
        "download": True,
    },
    {
        "slug": "tidewatch",
        "colours": ("#06243d", "#6fd3ff"),
        "translations": {
            "en": {
                "title": "Tidewatch",
                "synopsis": "Keep a fishing village's watchtower lit through a storm season.",
                "playtime": "About 6 hours",
                "developmentTime": "10 months",
            },
            "pt": {
                "title": "Vigia da Maré",
                "synopsis": (
                    "Mantenha acesa a torre de vigia de uma aldeia de pescadores durante a época "
                    "das tempestades. Ação, coração e muita água salgada."
                ),
                "playtime": "Cerca de 6 horas",
                "developmentTime": "10 meses",
            },
        },
        # A video cover known only by its address: no coverType.
        "cover": "@/content/videos/tidewatch/cover.webm",
        "coverPoster": "@/content/images/tidewatch/cover-poster.jpg",
        "media": [
            {"src": "@/content/images/tidewatch/shot-1.jpg", "type": "image"},
            {"src": "@/content/images/tidewatch/shot-2.jpg", "type": "image"},
        ],
        "steamScreenshots": ["@/content/images/tidewatch/steam-1.jpg"],
        "tags": ["survival", "singleplayer"],
        "engine": "Godot",
        "steamId": "2400040",
        "status": "published",
        "type": "game",
        "priority": 60,
        "releaseDate": "2021-06-30 09:15:00",
        "executablePath": "bin/tidewatch",
        "latestVersion": "2.0.0-beta.3",
        "download": True,
    },
    {
        "slug": "mirante",
        "colours": ("#1c3b1a", "#d9e86f"),
        "translations": {
            "en": {
                "title": "Mirante",
                "synopsis": "A photography game set on a mountain lookout. Available on the Store.",
                "playtime": "2 hours",
                "developmentTime": "1 year",
            },
            "pt": {
                "title": "Mirante",
                "synopsis": (
                    "Um jogo de fotografia no alto de um miradouro na serra. Disponível na "
                    "[loja](@/content/pages/mirante.html)."
                ),
                "playtime": "2 horas",
                "developmentTime": "1 ano",
            },
        },
        "cover": "@/content/images/mirante/cover.jpg",
        "media": [{"src": "@/content/images/mirante/shot-1.jpg", "type": "image"}],
        "tags": ["photography", "relaxing"],
        "engine": "Unity",
        "status": "published",
        "type": "game",
        "priority": 40,
        "releaseDate": "2020-09-10T00:00:00.000-03:00",
        "links": {
            "windows_store_package": "PavloraGames.Mirante_3x7k2bq1w9r0e",
            "windows_store": "@/content/pages/mirante.html#store",
        },
        "latestVersion": "1.0.3",
    },
    {
        "slug": "passo-a-passo",
        "colours": ("#3d1458", "#ff8ad8"),
        "translations": {
            "en": {
                "title": "Step by Step",
                "synopsis": "A tiny rhythm game that runs in your browser. [Play now](@/content/web/passo-a-passo/).",
                "playtime": "15 minutes",
                "developmentTime": "A weekend game jam",
            },
            "pt": {
                "title": "Passo a Passo",
                "synopsis": (
                    "Um pequeno jogo de ritmo que corre no navegador. "
                    "[Jogar já](@/content/web/passo-a-passo/)."
                ),
                "playtime": "15 minutos",
                "developmentTime": "Uma game jam de fim de semana",
            },
        },
        "cover": "@/content/images/passo-a-passo/cover.jpg",
        "tags": ["casual", "browser", "game-jam"],
        "engine": "Phaser",
        "status": "published",
        "type": "game",
        "priority": 30,
        "releaseDate": "2019-05-20T14:30:00",
        "links": {"web": "@/content/web/passo-a-passo/"},
    },
    {
        "slug": "vela-noturna",
        "colours": ("#050a1f", "#8f7bff"),
        "translations": {
            "en": {
                "title": "Night Sail",
                "synopsis": "**Coming soon.** Sail between islands guided only by the stars.",
                "developmentTime": "In development since 2025",
            },
            "pt": {
                "title": "Vela Noturna",
                "synopsis": "**Em breve.** Navegue entre ilhas guiado apenas pelas estrelas.",
                "playtime": None,
                "developmentTime": "Em desenvolvimento desde 2025",
            },
        },
        "cover": "@/content/images/vela-noturna/cover.jpg",
        "media": [{"src": "@/content/images/vela-noturna/shot-1.jpg", "type": "image"}],
        "tags": ["adventure", "coming-soon"],
        "engine": "Godot",
        "status": "published",
        "type": "game",
        "priority": 95,
        "releaseDate": "2027-10-01T00:00:00Z",
        "links": {"trailer": "@/content/videos/tidewatch/cover.webm"},
        "latestVersion": None,
    },
    {
        "slug": "estudio-de-ritmo",
        "colours": ("#401b00", "#ff6a3d"),
        "translations": {
            "en": {
                "title": "Rhythm Studio",
                "synopsis": "Sketch drum loops and export them for your games.",
                "playtime": None,
                "developmentTime": "6 months",
            },
            "pt": {
                "title": "Estúdio de Ritmo",
                "synopsis": "Componha ciclos de percussão e exporte-os para os seus jogos. Grátis.",
                "developmentTime": "6 meses",
            },
        },
        "cover": "@/content/images/estudio-de-ritmo/cover.jpg",
        "media": [{"src": "@/content/images/estudio-de-ritmo/shot-1.jpg", "type": "image"}],
        "tags": ["music", "utility"],
        "engine": "Qt",
        "status": "published",
        "type": "app",
        "priority": 20,
        "releaseDate": "2022-01-15T10:00:00+00:00",
        "links": {
            "app_store": "@/content/pages/estudio-de-ritmo.html#app-store",
            "google_play": "@/content/pages/estudio-de-ritmo.html#google-play",
        },
        "executablePath": "bin/ritmo",
        "latestVersion": "3.2.1",
        "download": True,
    },
    {
        # A kind of entry that the launcher does not list.
        "slug": "level-kit",
        "colours": ("#222222", "#9a9a9a"),
        "translations": {
            "en": {"title": "Level Kit", "synopsis": "The level editor used by our own team."},
            "pt": {"title": "Kit de Níveis", "synopsis": "O editor de níveis da nossa própria equipa."},
        },
        "cover": "@/content/images/level-kit/cover.jpg",
        "tags": ["tool"],
        "status": "published",
        "type": "tool",
        "priority": 5,
        "releaseDate": "2021-01-01",
        "links": {"web": "@/content/pages/level-kit.html"},
    },
    {
        # Hidden unless the launcher's secret mode is on.
        "slug": "projeto-sigilo",
        "colours": ("#000000", "#e0245e"),
        "translations": {
            "en": {
                "title": "Project Sigil",
                "synopsis": "An internal prototype. ~~Do not share.~~",
                "playtime": "20 minutes",
                "developmentTime": "Ongoing",
            },
            "pt": {
                "title": "Projeto Sigilo",
                "synopsis": "Um protótipo interno. Não partilhe, por favor.",
                "playtime": "20 minutos",
                "developmentTime": "Em curso",
            },
        },
        "cover": "@/content/images/projeto-sigilo/cover.jpg",
        "media": [{"src": "@/content/images/projeto-sigilo/shot-1.jpg", "type": "image"}],
        "tags": ["prototype"],
        "engine": "Godot",
        "status": "secret",
        "type": "game",
        "priority": 85,
        "releaseDate": "2025-08-08T08:08:08.250Z",
        "links": {"web": "@/content/web/passo-a-passo/"},
        "executablePath": "bin/sigilo",
        "latestVersion": "0.0.1-alpha",
        "download": True,
    },
    {
        # Only a Spanish block: both interface languages fall back to it.
        "slug": "el-faro",
        "colours": ("#102a43", "#ffd166"),
        "translations": {
            "es": {
                "title": "El Faro",
                "synopsis": "Un faro, una tormenta y una noche que no termina. Aventura narrativa corta.",
                "playtime": "Unos 45 minutos",
                "developmentTime": "Tres meses",
            },
        },
        "cover": "@/content/images/el-faro/cover.jpg",
        "steamScreenshots": ["@/content/images/el-faro/steam-1.jpg"],
        "tags": ["narrative", "short"],
        "engine": "Ren'Py",
        "steamId": "2400110",
        "status": "published",
        "type": "game",
        "priority": 15,
        "releaseDate": "2018-12-24",
        "executablePath": "bin/el-faro",
        "latestVersion": "1.0",
        "download": True,
    },
    {
        # The bare minimum: English only, no cover, no media, no tags, no priority.
        "slug": "cinza",
        "colours": ("#303030", "#707070"),
        "translations": {
            "en": {
                "title": "Ashen",
                "synopsis": "A short black-and-white platformer made for a jam.",
                "playtime": "30 minutes",
            },
        },
        "status": "published",
        "type": "game",
        "releaseDate": None,
        "executablePath": "cinza",
        "latestVersion": "1.0.0",
        "download": True,
    },
]

# Members of TITLES that are build instructions, not catalogue members.
_BUILD_ONLY = {"colours", "download"}


def _absolute(value, base):
    """Turns every "@/..." path inside value into an address on the server."""
    if isinstance(value, str):
        if value.startswith("@/"):
            return base + value[1:]
        return value.replace("(@/", "(" + base + "/")
    if isinstance(value, list):
        return [_absolute(v, base) for v in value]
    if isinstance(value, dict):
        return {k: _absolute(v, base) for k, v in value.items()}
    return value


def build_catalogue(base):
    base = base.rstrip("/")
    projects = []
    for title in TITLES:
        entry = {k: v for k, v in title.items() if k not in _BUILD_ONLY}
        links = dict(entry.get("links") or {})
        if title.get("download"):
            links["download"] = "@/content/games/%s.zip" % title["slug"]
        if links:
            entry["links"] = links
        projects.append(_absolute(entry, base))
    return {"projects": projects}


def display_title(title):
    blocks = title["translations"]
    block = blocks.get("en") or next(iter(blocks.values()))
    return block["title"]


def _media_paths(title):
    """Paths of the images that the entry refers to (without the "@" prefix)."""
    paths = [m["src"] for m in title.get("media", []) if m.get("type", "image").lower() == "image"]
    paths += title.get("steamScreenshots", [])
    return paths


# Lavfi sources of the generated clips, used in turn.
_VIDEO_SOURCES = ["gradients", "testsrc2", "life", "mandelbrot"]


def plan(minimal):
    rows = []
    clips = 0
    for title in TITLES:
        slug = title["slug"]
        name = display_title(title)
        c1, c2 = title["colours"]
        cover = title.get("cover", "")
        if not minimal:
            if cover.endswith(".jpg"):
                rows.append(("cover", slug, name, title.get("engine") or slug, c1, c2))
            for path in _media_paths(title):
                file = path.rsplit("/", 1)[1]
                caption = file.rsplit(".", 1)[0].replace("-", " ").capitalize()
                rows.append(("shot", slug, file, name, caption, c2, c1))
            videos = [m["src"] for m in title.get("media", []) if m.get("type", "").lower() == "video"]
            if cover.endswith((".mp4", ".webm")):
                videos.insert(0, cover)
            for path in videos:
                stem, ext = path.rsplit("/", 1)[1].rsplit(".", 1)
                rows.append(("video", slug, stem, ext, _VIDEO_SOURCES[clips % len(_VIDEO_SOURCES)], name))
                clips += 1
        if title.get("download"):
            rows.append(("game", slug, name, title.get("latestVersion") or "1.0", title["executablePath"]))
    for row in rows:
        for field in row:
            if "\t" in field or "\n" in field:
                sys.exit("catalogue.py: tab or newline in %r" % (row,))
        print("\t".join(row))


def _write_if_changed(path, text):
    """Writes text (UTF-8) unless the file already holds exactly that; returns True when written."""
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)
    return True


_PAGE = """<!DOCTYPE html>
<html lang="{lang}">
<head><meta charset="utf-8"><title>{title}</title>
<style>body{{font-family:sans-serif;background:{c1};color:#fff;max-width:40em;margin:3em auto;padding:0 1em}}
a{{color:{c2}}}</style></head>
<body>
<h1>{title}</h1>
{body}
</body>
</html>
"""

_WEB_GAME = """<p>Click the circle when it lights up.</p>
<p>Score: <span id="score">0</span></p>
<canvas id="stage" width="320" height="200" style="background:#0004;cursor:pointer"></canvas>
<script>
const stage = document.getElementById('stage'), paint = stage.getContext('2d');
let lit = false, score = 0;
function draw() {{
  paint.clearRect(0, 0, 320, 200);
  paint.fillStyle = lit ? '{c2}' : '#ffffff33';
  paint.beginPath(); paint.arc(160, 100, 50, 0, 2 * Math.PI); paint.fill();
}}
setInterval(() => {{ lit = !lit; draw(); }}, 600);
stage.addEventListener('click', () => {{
  score += lit ? 1 : -1;
  document.getElementById('score').textContent = score;
}});
draw();
</script>
"""


def write(out, base):
    catalogue = build_catalogue(base)
    written = []

    def put(relative, text):
        if _write_if_changed(os.path.join(out, relative), text):
            written.append(relative)

    put("content/data/projects.json", json.dumps(catalogue, ensure_ascii=False, indent=2) + "\n")

    for title in TITLES:
        slug = title["slug"]
        blocks = title["translations"]
        lang = "pt" if "pt" in blocks else next(iter(blocks))
        block = blocks[lang]
        c1, c2 = title["colours"]
        body = "<p>%s</p>\n<p id=\"store\">This page stands in for the title's site and store pages.</p>" % (
            html.escape(block.get("synopsis") or ""))
        put("content/pages/%s.html" % slug,
            _PAGE.format(lang=lang, title=html.escape(block["title"]), c1=c1, c2=c2, body=body))
        web = (title.get("links") or {}).get("web", "")
        if web.startswith("@/content/web/%s/" % slug):
            put("content/web/%s/index.html" % slug,
                _PAGE.format(lang=lang, title=html.escape(block["title"]), c1=c1, c2=c2,
                             body=_WEB_GAME.format(c2=c2)))

    # The release feed of the launcher itself; its real form comes with the updater.
    put("launcher/setup/feed.json", json.dumps({"version": "0.0.0"}) + "\n")

    for relative in written:
        print("wrote %s" % relative)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    plan_parser = commands.add_parser("plan")
    plan_parser.add_argument("--minimal", action="store_true")
    write_parser = commands.add_parser("write")
    write_parser.add_argument("--out", required=True)
    write_parser.add_argument("--base-url", required=True)
    args = parser.parse_args()
    if args.command == "plan":
        plan(args.minimal)
    else:
        write(args.out, args.base_url)


if __name__ == "__main__":
    main()
